! One row of the honest speed table, run by gfortran's library:
! honest_gfortran ROW N DATA FILE, the same rows and data as
! honest_kestrin.cpp.  A file row is timed from OPEN to CLOSE with the
! program's own clock; prints "ns=<elapsed> check=<value>".
program honest
  implicit none
  integer(8) :: n, i, t0, t1, rate, check
  integer :: d, u, j
  character(len=64) :: row
  character(len=4096) :: arg, data, path
  real(8), allocatable :: x(:), y(:), v(:)
  integer(4), allocatable :: k(:)
  character(len=12), allocatable :: lines(:)
  character(len=20) :: line
  real(8) :: r, a3(3)
  integer(4) :: m
  call get_command_argument(1, row)
  call get_command_argument(2, arg)
  read (arg, *) n
  call get_command_argument(3, data)
  call get_command_argument(4, path)
  allocate (x(n), y(n), k(n))
  open (newunit=d, file=trim(data), access='stream', form='unformatted', status='old')
  read (d) x
  read (d) y
  read (d) k
  close (d)
  if (row == 'r_internal_i12') then
    allocate (lines(n))
    do i = 1, n
      write (lines(i), '(I12)') k(i)
    end do
  end if
  check = 0
  u = 21
  call system_clock(t0, rate)
  select case (row)
  case ('w_i12')
    open (u, file=trim(path), status='replace')
    do i = 1, n
      write (u, '(I12)') k(i)
    end do
    close (u)
  case ('w_f20')
    open (u, file=trim(path), status='replace')
    do i = 1, n
      write (u, '(F20.6)') y(i)
    end do
    close (u)
  case ('w_es')
    open (u, file=trim(path), status='replace')
    do i = 1, n
      write (u, '(ES24.16)') x(i)
    end do
    close (u)
  case ('w_es_array')
    open (u, file=trim(path), status='replace')
    write (u, '(ES24.16)') x
    close (u)
  case ('w_list')
    open (u, file=trim(path), status='replace')
    do i = 1, n
      write (u, *) x(i)
    end do
    close (u)
  case ('w_internal_i20')
    do i = 1, n
      write (line, '(I20)') k(i)
      check = check + ichar(line(20:20))
    end do
  case ('r_es')
    open (u, file=trim(path), status='old')
    do i = 1, n
      read (u, '(ES24.16)') r
      check = ieor(check, ishftc(transfer(r, 0_8), int(mod(i - 1, 64_8))))
    end do
    close (u)
  case ('r_list')
    open (u, file=trim(path), status='old')
    do i = 1, n
      read (u, *) r
      check = ieor(check, ishftc(transfer(r, 0_8), int(mod(i - 1, 64_8))))
    end do
    close (u)
  case ('r_i12')
    open (u, file=trim(path), status='old')
    do i = 1, n
      read (u, '(I12)') m
      check = check + int(m, 8) * (mod(i - 1, 7_8) + 1)
    end do
    close (u)
  case ('r_internal_i12')
    do i = 1, n
      read (lines(i), '(I12)') m
      check = check + int(m, 8) * (mod(i - 1, 7_8) + 1)
    end do
  case ('r_list3')
    open (u, file=trim(path), status='old')
    do i = 1, n / 3
      read (u, *) a3
      do j = 1, 3
        check = ieor(check, ishftc(transfer(a3(j), 0_8), int(mod(3 * (i - 1) + j - 1, 64_8))))
      end do
    end do
    close (u)
  case ('r_list_array')
    allocate (v(n))
    open (u, file=trim(path), status='old')
    read (u, *) v
    close (u)
    do i = 1, n
      check = ieor(check, ishftc(transfer(v(i), 0_8), int(mod(i - 1, 64_8))))
    end do
  case ('uf_w')
    open (u, file=trim(path), status='replace', form='unformatted')
    do i = 1, n
      write (u) x(i)
    end do
    close (u)
  case ('uf_r')
    open (u, file=trim(path), status='old', form='unformatted')
    do i = 1, n
      read (u) r
      check = ieor(check, ishftc(transfer(r, 0_8), int(mod(i - 1, 64_8))))
    end do
    close (u)
  case default
    write (0, *) 'unknown row ', trim(row)
    stop 2
  end select
  call system_clock(t1)
  write (*, '(A,I0,A,I0)') 'ns=', (t1 - t0) * (1000000000_8 / rate), ' check=', check
end program honest
